cmake --build build --target package
