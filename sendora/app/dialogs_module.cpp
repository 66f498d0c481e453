/*
 * Loads the dialogs module at run time and lets its entry function build the front end. The
 * candidate paths are tried in order: a failed load moves on to the next, while the first module
 * that loads settles the result, good or bad. Callers get either a front end or an empty pointer
 * with the reason in problem.
 */
#include "sendora/app/dialogs_module.h"

#include <dlfcn.h>

#include "sendora/common/path_functions.h"

#ifndef SENDORA_INSTALL_PKGLIBDIR
#error "SENDORA_INSTALL_PKGLIBDIR must name the private library folder below the prefix"
#endif

namespace sendora {

std::vector<std::string> DialogsModuleCandidates(const std::string& programFolder) {
    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    // Every candidate contains a slash, so dlopen takes it as a path and does not search the
    // library folders.
    return {programFolder + "/" + kDialogsModuleName,
            programFolder + "/../" SENDORA_INSTALL_PKGLIBDIR "/" + std::string(kDialogsModuleName)};
}

std::unique_ptr<FrontEnd> LoadQtFrontEnd(int& argc, char** argv, PrinterConnection& connection,
                                         std::string& problem) {
    const PathResult program = GetProgramPath();
    if (!program.ok()) {
        problem = "the program's own path is unknown, so the dialogs module cannot be found";
        return nullptr;
    }
    std::string errors;
    for (const std::string& candidate : DialogsModuleCandidates(GetFolderPart(program.path))) {
        // Never unloaded (RTLD_NODELETE): the toolkit's exit handlers run at process end.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be
        // tried. The reasons are collected so that the final problem text covers every path.
        if (module == nullptr) {
            const char* error = ::dlerror();
            errors += errors.empty() ? "" : "; ";
            errors += error != nullptr ? error : candidate;
            continue;
        }
        const auto entry =
            reinterpret_cast<DialogsModuleEntry>(::dlsym(module, kDialogsModuleEntry));
        if (entry == nullptr) {
            problem = candidate + " has no entry " + kDialogsModuleEntry;
            return nullptr;
        }
        std::unique_ptr<FrontEnd> frontEnd;
        // The entry function may leave frontEnd empty and fill problem; both go back to the caller
        // unchanged.
        entry(argc, argv, connection, frontEnd, problem);
        return frontEnd;
    }
    problem = "the dialogs module cannot be loaded (" + errors + ")";
    return nullptr;
}

}  // namespace sendora
