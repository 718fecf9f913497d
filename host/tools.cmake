# The desk tools: devhost (the controller's part, loading the plug-in as the
# controller does) and meter-sim (a simulated meter).
# Raw serial lines, shared by both tools.
add_library(desk_serial STATIC serial_line.cpp)
target_include_directories(desk_serial PUBLIC "${PROJECT_SOURCE_DIR}")
p7_warnings(desk_serial)

add_executable(devhost
  devhost/main.cpp devhost/options.cpp devhost/frame_source.cpp devhost/durable_file.cpp
  devhost/devhost_controller.cpp devhost/round_line.cpp)
target_include_directories(devhost PRIVATE "${PROJECT_SOURCE_DIR}")
# The plug-in resolves the host operations from devhost itself.
target_link_libraries(devhost PRIVATE qtx_host desk_serial Boost::program_options)
set_target_properties(devhost PROPERTIES ENABLE_EXPORTS ON)
# The plug-in is what devhost is for; build it alongside.
add_dependencies(devhost power_7kq)
p7_warnings(devhost)

add_executable(meter-sim meter-sim/main.cpp meter-sim/meter_model.cpp)
target_include_directories(meter-sim PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(meter-sim PRIVATE qtx_framework desk_serial Boost::program_options)
p7_warnings(meter-sim)

# Beside power_7kq.so at the top of the build tree, where scripts/run finds them.
set_target_properties(devhost meter-sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
