// Name helpers of the transfer package: extensions and the escape tokens of member names.
#pragma once

#include <string>
#include <string_view>

namespace sendora {

// Everything after the last '.' of the whole path; empty text when there is none.
// "/data.old/labels" gives "old/labels", as the classic helper did.
std::string GetFileExtension(std::string_view path);

// True when GetFileExtension(path) equals `extension`, ASCII letters without regard to case
// ("VPK" and "vpk" alike).
bool HasExtension(std::string_view path, std::string_view extension);

// Undoes the escape tokens that stand for characters a file name cannot hold:
// {cl} ':', {lt} '<', {mt} '>', {yn} '\', {sl} '/', {as} '*', {qt} '?', {pp} '|', {dq} '"'.
// Tokens are replaced in that order, each left to right.
std::string DecodeMemberName(std::string_view name);

}  // namespace sendora
