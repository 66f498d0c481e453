// The entry point of libsendora-dialogs.so, the module the program loads when it shows
// dialogs (see sendora/app/dialogs_module.h).
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <cstdlib>

#include "sendora/app/dialogs_module.h"
#include "sendora/dialogs/qt_front_end.h"

namespace {

// The toolkit aborts the process when the platform it is told to use has no plugin; start-up
// names one ("xcb", "wayland") only after probing its display, so look for the plugin first.
bool HasPlatformPlugin(const QString& platform, std::string& problem) {
    if (platform.isEmpty() || platform.contains(u';') || std::getenv("QT_PLUGIN_PATH") != nullptr) {
        return true;  // the toolkit's own choice or search; it handles its fallbacks
    }
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    const QString pattern =
        QStringLiteral("libq") + platform.section(u':', 0, 0) + QStringLiteral("*.so");
    if (!platforms.entryList({pattern}, QDir::Files).isEmpty()) return true;
    problem = "the toolkit has no " + platform.toStdString() + " platform plugin in " +
              platforms.path().toStdString();
    return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SendoraCreateQtFrontEnd(
    int& argc, char** argv, sendora::PrinterConnection& connection,
    std::unique_ptr<sendora::FrontEnd>& frontEnd, std::string& problem) {
    static_assert(std::is_same_v<decltype(&SendoraCreateQtFrontEnd), sendora::DialogsModuleEntry>);
    if (!HasPlatformPlugin(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")), problem)) return;
    frontEnd = sendora::CreateQtFrontEnd(argc, argv, connection);
    if (!frontEnd) problem = "no display is named";
}
