# The device interface: the Direct3D 12 calls on Windows, the no-adapter answers elsewhere, and the tests' recording
# fake.
target_sources(mox_dx12 PRIVATE device_api.cpp)
if(WIN32)
  target_sources(mox_dx12 PRIVATE device_api_win32.cpp)
  target_link_libraries(mox_dx12 PRIVATE d3d12 dxgi d3dcompiler dxguid)
else()
  target_sources(mox_dx12 PRIVATE device_api_hostless.cpp)
endif()

add_library(mox_dx12_fake STATIC fake/fake_device_api.cpp)
target_link_libraries(mox_dx12_fake PUBLIC mox_dx12)
