#pragma once
// What a call threw, as text, so that tables of cases can compare messages.
#include <string>

#include "extension/device/NTFSError.h"

// The German description of the NTFSError the call threw, or "no error".
template <typename Call>
std::string errorText(Call&& call)
{
    try {
        call();
    } catch (const brelvaro::device::NTFSError& error) {
        return error.description();
    }
    return "no error";
}

// Only the payload text, without the case's prefix.
template <typename Call>
std::string errorPayload(Call&& call)
{
    try {
        call();
    } catch (const brelvaro::device::NTFSError& error) {
        return error.text();
    }
    return "no error";
}
