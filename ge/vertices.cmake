# Vertex formats and their readers, the software transform and lighting of one vertex, and the transform of the
# common format 0x115.
target_sources(mox_ge PRIVATE vertex_type.cpp vertex_readers.cpp vertex_lighting.cpp vertex_transform.cpp
  vertex_transform_0115.cpp)
