# p7_warnings(target): warnings on, and errors, for the project's own code.
add_library(p7_warnings INTERFACE)
target_compile_options(p7_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror)

function(p7_warnings target)
  target_link_libraries(${target} PRIVATE p7_warnings)
endfunction()
