# Run by cpack after it built a package: CPack ships a package without its
# shared libraries' dependencies when dpkg-shlibdeps is missing, or when
# dpkg knows no package for a library (the 32-bit C library without
# libc6:i386), and only says so in passing. Such a package would install
# where it cannot run, so it is taken away and the build fails.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb -f "${package}" Depends OUTPUT_VARIABLE depends RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT depends MATCHES "(^|, )libc[0-9.]+ \\(>= ")
    file(REMOVE "${package}")
    message(FATAL_ERROR "dorvik: ${package} would not depend on the C library (Depends: ${depends}): dpkg-shlibdeps "
      "(dpkg-dev) is missing, or dpkg knows no package of the C library of this architecture (for i386 on amd64: "
      "dpkg --add-architecture i386 and apt-get install libc6:i386); scripts/install-deps deb installs both")
  endif()
endforeach()
