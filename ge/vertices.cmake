# Vertex formats and their readers, the software transform and lighting of one vertex.
target_sources(mox_ge PRIVATE vertex_type.cpp vertex_readers.cpp vertex_lighting.cpp vertex_transform.cpp)
