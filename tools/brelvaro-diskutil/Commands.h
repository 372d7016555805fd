#pragma once
// The verbs' handlers. Each takes the operands after the verb, checks them
// and throws ToolError for a refusal or a failure.
#include <string>
#include <vector>

namespace brelvaro::diskutil {

using Operands = std::vector<std::string>;

void listCommand(const Operands& operands);
void infoCommand(const Operands& operands);
void mountCommand(const Operands& operands);
void unmountCommand(const Operands& operands);
void ejectCommand(const Operands& operands);
void eraseDiskCommand(const Operands& operands);
void eraseVolumeCommand(const Operands& operands);
void handoffCommand(const Operands& operands);
void driverCommand(const Operands& operands);

// An identifier operand, checked before it is used anywhere: a kernel name,
// or the device node's path (/dev/NAME), given back as the name.
std::string checkedIdentifier(const std::string& operand);

} // namespace brelvaro::diskutil
