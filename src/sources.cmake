# The library's sources, relative to src/: the logic with the native backend of the platform
# being built for, and the simulated platform. The fuzz build reads the same lists.
set(harrowlensio_logic_sources
  camera/autofocus.cpp camera/block_write.cpp camera/channel.cpp
  camera/control_commands.cpp camera/i2c.cpp camera/latch.cpp camera/register_ops.cpp
  camera/sensor_probe.cpp camera/serial_engine.cpp camera/serial_memory.cpp
  devices/attach.cpp devices/com_init.cpp devices/enumerate.cpp devices/find_node.cpp
  devices/friendly_name.cpp devices/opening_paths.cpp devices/references.cpp
  log/log.cpp log/log_file.cpp
  xu/camera_hold.cpp xu/registers.cpp xu/transport.cpp)
if(WIN32)
  list(APPEND harrowlensio_logic_sources platform/win32/backend.cpp)
else()
  list(APPEND harrowlensio_logic_sources platform/linux/backend.cpp platform/linux/descriptors.cpp
       platform/linux/known_nodes.cpp platform/linux/nodes.cpp platform/linux/xu_request.cpp)
endif()
set(harrowlensio_sim_sources platform/sim/bridge.cpp platform/sim/sim.cpp)
# What the backends, the simulated platform and the tool share: the text conversions and the
# status names.
set(harrowlensio_platform_sources platform/status_names.cpp platform/utf8.cpp)
