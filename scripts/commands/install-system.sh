sudo cmake --install build
