# Framework contract, stand-in host and the generic data device.
p7_add_test(NAME framework_vtable_test SOURCES framework_vtable_test.cpp LIBS power_7kq_device)
