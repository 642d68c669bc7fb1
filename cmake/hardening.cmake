# The hardening that Debian builds its packages with (dpkg-buildflags with
# hardening=+all): fortified C library calls, the stack protector, format
# checks, a read-only relocation table bound at start, and a position-
# independent executable. Release builds only: the sanitizer and fuzzing
# builds instrument the code their own way.
#
# PIE is asked for as -fPIE for every object and -pie for the executables,
# not with POSITION_INDEPENDENT_CODE: that compiles the static libraries
# with -fPIC, whose calls between functions may be interposed and so are
# not inlined, which made the text operations up to 2.4 times slower.
set(SPUR7_HARDENED OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT SPUR7_SANITIZE AND NOT SPUR7_FUZZ)
  set(SPUR7_HARDENED ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -fPIE)
  # An executable linked -static-pie (its SPUR7_STATIC_PIE property set) is
  # a PIE already and takes no -pie beside it.
  add_link_options(-Wl,-z,relro -Wl,-z,now
    "$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:SPUR7_STATIC_PIE>>>>:-pie>")
endif()
