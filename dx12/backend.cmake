# Backend choice and the status record. Stand-in until the renderer exists.
target_sources(mox_dx12 PRIVATE ge_backend_stub.cpp)
