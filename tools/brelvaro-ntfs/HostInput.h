#pragma once
// Where put and setstream take their bytes from: a host file, or the input
// stream the tool was given (standard input). Read in chunks of the caller's
// size, so that content of any length needs only one chunk of memory. Host
// failures throw NTFSError::io naming the source.
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfscli {

class HostInput {
public:
    // Opens path now, so that a missing host file is reported before anything
    // on the volume changes; without a path, reads `in`.
    HostInput(const std::optional<std::string>& path, std::istream& in);
    // Reads a stream the caller opened; name stands for it in errors.
    HostInput(std::istream& in, std::string name);
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

    // Fills buffer as far as the input reaches; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buffer);
    // Everything up to the end; more than maxBytes throws NTFSError::unsupported.
    device::Bytes readAll(std::uint64_t maxBytes);
    const std::string& name() const { return m_name; }

private:
    std::ifstream m_file;
    std::istream* m_stream;
    std::string m_name;
};

} // namespace brelvaro::ntfscli
