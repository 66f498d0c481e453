// One key pair's public key and two signatures of "hello\n" made with the minisign tool: the
// default form (hashed) with the trusted comment "maker: test", and the older whole-file form.
#pragma once

#include <string>

namespace signaturetest {

inline const std::string kKeyIdText = "1349C8DCCCE05C43";
inline const std::string kSignedText = "hello\n";

inline const std::string kPublicKey =
    "untrusted comment: minisign public key 1349C8DCCCE05C43\n"
    "RWRDXODM3MhJE3qg2a9ZvKCM3KkUoqqVx4n6P/g8zFdsnMc0gRScSZYo\n";

inline const std::string kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURDXODM3MhJE4pEG2QaTHARni7AZQT7mvqjg67sKewZPx4agZKz0eoijxIbmfeCLEv050xOEao1LG9NIn0m5W841gi4pX"
    "m9zAg=\n"
    "trusted comment: maker: test\n"
    "nd9VopzJtruToqZB9UhsQRjwUb4pHhHXJ8iRBxi5zhjiI4oz7NcbQ+uDxxkPqaS9R4Lo6/xfgjU67Gyw8G++AA==\n";

inline const std::string kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWRDXODM3MhJE91E+"
    "AmTITVI0zPb38f26jIg6jbsWBeKVUm9MOgGJwtESoch5hOZGl4dKDDy1pKJQGczH5EUgHNBal21HTWY7AM=\n"
    "trusted comment: timestamp:1799001081\tfile:f\n"
    "t7TseavQW8Lt9ncP6YHtGAA5aKOc9Qj3K3OItXEKHShlPx/w31jviqc+NBCBFzhRpKul58nUdaeJzHrIt7JCAw==\n";

}  // namespace signaturetest
