# P7_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (native only: Debian has no mipsel runtime).
option(P7_SANITIZE "Build with ASan and UBSan" OFF)
if(P7_SANITIZE)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "sanitizers run natively only")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# P7_BUILD_FUZZ=ON (the fuzz preset, clang): everything with the fuzzer's
# coverage, ASan and UBSan, so that findings in the device, wire and host
# code are reported where they happen; tests/fuzz links its targets with
# libFuzzer.
if(P7_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the fuzz targets need clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# P7_SANITIZE_THREAD=ON builds everything with ThreadSanitizer (clang's; not
# beside ASan, whose shadow memory it cannot share).
option(P7_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(P7_SANITIZE_THREAD)
  if(CMAKE_CROSSCOMPILING OR P7_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer runs natively and without P7_SANITIZE only")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
