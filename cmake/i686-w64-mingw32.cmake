# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
# The win32 thread model keeps libwinpthread out: the .exe needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KALDU_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KALDU_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KALDU_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${KALDU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALDU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the compiler's run-time libraries linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
