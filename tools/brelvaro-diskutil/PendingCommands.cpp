/*
 * Handlers that ignore their operands and throw ToolError::failed, so that runTool prints the
 * German text and returns status 1 with no disk touched.
 */
#include "Commands.h"
#include "ToolError.h"

namespace brelvaro::diskutil {
namespace {
[[noreturn]] void notYet() { throw ToolError::failed("Dieser Befehl ist noch nicht verfügbar."); }
} // namespace
void mountCommand(const Operands&) { notYet(); }
void unmountCommand(const Operands&) { notYet(); }
void ejectCommand(const Operands&) { notYet(); }
void eraseDiskCommand(const Operands&) { notYet(); }
void eraseVolumeCommand(const Operands&) { notYet(); }
void handoffCommand(const Operands&) { notYet(); }
void driverCommand(const Operands&) { notYet(); }
} // namespace brelvaro::diskutil
