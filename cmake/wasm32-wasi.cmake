# Toolchain for WebAssembly: Debian's clang, wasi-libc and libc++ for wasm32-wasi, wasm-ld and llvm-ar.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

find_program(TSA_WASM_CLANG NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${TSA_WASM_CLANG})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)

# No exceptions and no type information: the engine needs neither, and both cost size.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
# wasm-ld comes as lld-14's; clang finds it by its plain name only when it is linked in.
find_program(TSA_WASM_LD NAMES wasm-ld-14 wasm-ld REQUIRED)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=${TSA_WASM_LD}")
# The libraries are archives: the build machine's ar cannot index WebAssembly objects,
# so wasm-ld would find no symbol in them; llvm-14's archiver can.
find_program(TSA_WASM_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(TSA_WASM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
set(CMAKE_AR ${TSA_WASM_AR})
set(CMAKE_RANLIB ${TSA_WASM_RANLIB})

# Only the target's own headers and libraries, never the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
