#pragma once
// The German text of an errno value, for messages that name what the
// operating system answered. Values without a text of their own are named by
// their number.
#include <string>

namespace brelvaro::device {

std::string systemMessage(int errorNumber);

} // namespace brelvaro::device
