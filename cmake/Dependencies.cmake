# Every third-party library the project uses, as imported targets (installed by ./run deps).
# Third-party headers are SYSTEM includes so their warnings stay out of ours.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CLI11 REQUIRED)
find_package(TinyGLTF REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Bullet REQUIRED)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale libswresample)

add_library(deps::httplib ALIAS PkgConfig::HTTPLIB)
add_library(deps::stb ALIAS PkgConfig::STB)
add_library(deps::egl ALIAS PkgConfig::EGL)
add_library(deps::epoxy ALIAS PkgConfig::EPOXY)
add_library(deps::osmesa ALIAS PkgConfig::OSMESA)
add_library(deps::openal ALIAS PkgConfig::OPENAL)
add_library(deps::ffmpeg ALIAS PkgConfig::FFMPEG)

add_library(deps_bullet INTERFACE)
target_include_directories(deps_bullet SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
target_link_libraries(deps_bullet INTERFACE ${BULLET_LIBRARIES})
add_library(deps::bullet ALIAS deps_bullet)

# OpenCV from the per-module Debian packages (the umbrella -dev package is much larger).
# deps::opencv_tracking is what the tracker computes with; the codec and video modules bring
# GDAL, GStreamer and some 200 libraries, so only the video module (engine/tracking/videoio),
# the publishing tools and tests link them (deps::opencv: everything).
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc features2d calib3d video flann imgcodecs videoio)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
endforeach()
add_library(deps_opencv_tracking INTERFACE)
target_include_directories(deps_opencv_tracking SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc features2d calib3d video flann)
  target_link_libraries(deps_opencv_tracking INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()
add_library(deps::opencv_tracking ALIAS deps_opencv_tracking)
add_library(deps_opencv INTERFACE)
target_link_libraries(deps_opencv INTERFACE deps_opencv_tracking ${OPENCV_imgcodecs_LIBRARY}
                                            ${OPENCV_videoio_LIBRARY})
add_library(deps::opencv ALIAS deps_opencv)

# JPEG decoding at a reduced scale, for huge marker images (stb_image decodes at full size).
find_package(JPEG REQUIRED)

# Boost.Beast and Asio are header-only.
find_package(Boost 1.74 REQUIRED)
add_library(deps_boost INTERFACE)
target_include_directories(deps_boost SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})
target_compile_definitions(deps_boost INTERFACE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(deps_boost INTERFACE Threads::Threads)
add_library(deps::boost ALIAS deps_boost)

pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_library(deps::sndfile ALIAS PkgConfig::SNDFILE)

# Headers only, for code that reaches the library through engine/lazy's forwarders.
add_library(deps_ffmpeg_headers INTERFACE)
target_include_directories(deps_ffmpeg_headers SYSTEM INTERFACE ${FFMPEG_INCLUDE_DIRS})
add_library(deps::ffmpeg_headers ALIAS deps_ffmpeg_headers)
add_library(deps_sdl2_headers INTERFACE)
target_include_directories(deps_sdl2_headers SYSTEM INTERFACE ${SDL2_INCLUDE_DIRS})
target_compile_definitions(deps_sdl2_headers INTERFACE _REENTRANT)
add_library(deps::sdl2_headers ALIAS deps_sdl2_headers)
add_library(deps_openal_headers INTERFACE)
target_include_directories(deps_openal_headers SYSTEM INTERFACE ${OPENAL_INCLUDE_DIRS})
add_library(deps::openal_headers ALIAS deps_openal_headers)
add_library(deps_sndfile_headers INTERFACE)
target_include_directories(deps_sndfile_headers SYSTEM INTERFACE ${SNDFILE_INCLUDE_DIRS})
add_library(deps::sndfile_headers ALIAS deps_sndfile_headers)

# The run-time name (SONAME) of the library named `name` among `paths` (a link path or a
# library file): what dlopen() is given, so that no development symlink is needed.
function(varnelar_soname out paths name)
  foreach(p ${paths})
    get_filename_component(file "${p}" NAME)
    if(file MATCHES "^lib${name}[-.]")
      file(REAL_PATH "${p}" real)
      get_filename_component(real "${real}" NAME)
      string(REGEX MATCH "^lib.*\\.so\\.[0-9]+" soname "${real}")
      if(soname)
        set(${out} "${soname}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "no run-time name found for ${name} in ${paths}")
endfunction()
