#pragma once
// Extended-attribute names as named $DATA stream names. Characters that
// Windows refuses in names (control characters and " * : < > ? \ |) are
// moved into the private-use area U+F001-U+F027, the way file servers for
// Macs store them, so that Windows can still open the streams; listing maps
// them back. Names that would not come back unchanged are refused.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace brelvaro::fskit {

// The stream name for an attribute name; none for a name holding NUL, "/"
// or one of the private-use characters the mapping uses itself.
std::optional<std::string> streamNameForXattr(std::string_view name);
// The attribute name a stream name stands for.
std::string xattrNameForStream(std::string_view name);

// The error of a missing attribute; Linux calls it ENODATA.
#ifdef ENOATTR
constexpr int noAttributeError = ENOATTR;
#else
constexpr int noAttributeError = ENODATA;
#endif

} // namespace brelvaro::fskit
