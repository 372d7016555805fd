# Sourced by the FUSE benchmarks: the fuse module's io_uring switch, held for
# one mount configuration at a time. Whoever changes the switch holds its lock
# exclusively, passing through the gate, as tests/fuse/FuseTransportTest.cpp
# does; mounts that need it to stay put hold it shared. hold_switch CONFIG
# takes it exclusively and switches the queues on for driver-uring, shared
# for the driver's other configurations, not at all for ntfs-3g, whose mounts
# do not care; release_switch puts the switch back to N after driver-uring
# and lets go. Both do nothing where the module has no switch.
uring_switch=/sys/module/fuse/parameters/enable_uring
switch_held=""
hold_switch() {
  [ -w "$uring_switch" ] && [ "$1" != ntfs-3g ] || return 0
  exec 8>>/run/lock/brelvaro-enable-uring.gate 9>>/run/lock/brelvaro-enable-uring.lock
  if [ "$1" = driver-uring ]; then
    flock 8 && flock 9 && echo Y >"$uring_switch"
  else
    flock -s 8 && flock -s 9 && flock -u 8
  fi
  switch_held=$1
}
release_switch() {
  [ -n "$switch_held" ] || return 0
  [ "$switch_held" != driver-uring ] || echo N >"$uring_switch"
  exec 8>&- 9>&-
  switch_held=""
}
