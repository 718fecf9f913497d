// The program that owns the test programs' shared precompiled header
// (cmake/AddTest.cmake); GoogleTest gives it its main.
