// The three commands of lumetta-vpk. Each writes its report to `out`, its complaints to
// standard error, and returns the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vpktool {

struct CreateRequest {
    std::string output;
    std::vector<std::string> files;
    bool store = false;  // keep the members without compression
};

int CreatePackage(const CreateRequest& request, std::ostream& out);

int InspectPackage(const std::string& package, bool json, std::ostream& out);

// `keys`: public key files to trust besides the installed ones.
int VerifyPackage(const std::string& package, const std::vector<std::string>& keys,
                  std::ostream& out);

}  // namespace vpktool
