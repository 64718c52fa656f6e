# Makes the relocatable Linux release (cmake -P): the installed command, host library and plug-in, every
# library they need beyond the system base, each ELF file finding its libraries beside itself ($ORIGIN),
# the licences and notices, a README that says which system it needs, and the Containerfile.
# Variables: BUILD_DIR, SOURCE_DIR, STAGE, NAME (the archive's top folder), ARCHIVE, OBJDUMP, PATCHELF,
# BUILT_IN_PACKAGES (Debian packages whose content the program holds).
cmake_minimum_required(VERSION 3.25)

# What the system gives: the C library (with its loader and libm) and the C and C++ runtimes. The
# linker's names for glibc's parts that newer glibc keeps inside libc are the system's too.
set(system_base "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libpthread\\.so" "^libdl\\.so"
  "^librt\\.so" "^libstdc\\+\\+\\.so" "^libgcc_s\\.so")
# The C++ runtime's symbol versions and the GCC release that first had each, for the README.
set(gcc_of_glibcxx 3.4.25=8 3.4.26=9 3.4.28=10 3.4.29=11 3.4.30=12 3.4.31=13 3.4.32=14 3.4.33=15)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${ARGN}: ${failed}\n${out}${err}")
  endif()
endfunction()

set(top ${STAGE}/${NAME})
set(libdir ${top}/lib/qualmira)
file(REMOVE_RECURSE ${STAGE})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${top} --strip)

# The libraries, found as the loader would find them from the installed files.
file(GLOB own_libraries ${libdir}/*.so ${libdir}/Sulcora)
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${top}/bin/qualmira
  LIBRARIES ${own_libraries}
  RESOLVED_DEPENDENCIES_VAR needed
  UNRESOLVED_DEPENDENCIES_VAR missing
  PRE_EXCLUDE_REGEXES ${system_base}
  POST_EXCLUDE_REGEXES "^${libdir}/")
if(missing)
  message(FATAL_ERROR "libraries not found: ${missing}")
endif()

set(packages "")
foreach(library IN LISTS needed)
  # Under the name the loader asks for (the soname), as the file it points to.
  execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "SONAME +([^\n]+)" soname "${dynamic}")
  set(soname ${CMAKE_MATCH_1})
  if(NOT soname)
    get_filename_component(soname ${library} NAME)
  endif()
  file(REAL_PATH ${library} real)
  file(COPY_FILE ${real} ${libdir}/${soname})
  # The Debian package the library came from, whose copyright file holds its licence.
  foreach(path ${library} ${real})
    string(REGEX REPLACE "^/usr/" "/" other ${path})
    if(other STREQUAL path)
      set(other /usr${path})
    endif()
    foreach(candidate ${path} ${other})
      execute_process(COMMAND dpkg-query -S ${candidate} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed)
        string(REGEX REPLACE ":.*" "" owner "${owner}")
        list(APPEND packages ${owner})
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
# Packages whose content is built into the program (the picture's font) are carried too.
list(APPEND packages ${BUILT_IN_PACKAGES})
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# Each ELF file finds its libraries beside itself: the command in ../lib/qualmira, the rest in $ORIGIN.
file(GLOB shipped ${libdir}/*)
foreach(file IN LISTS shipped)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    run(${PATCHELF} --set-rpath "$ORIGIN" ${file})
  endif()
endforeach()

# The oldest system it runs on: the newest glibc and libstdc++ symbol versions any file asks for.
set(glibc 0)
set(glibcxx 0)
file(GLOB elf_files ${top}/bin/qualmira ${libdir}/*)
foreach(file IN LISTS elf_files)
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -T ${file} OUTPUT_VARIABLE symbols)
  foreach(kind GLIBC GLIBCXX)
    string(TOLOWER ${kind} newest)
    string(REGEX MATCHALL "${kind}_[0-9.]+" versions "${symbols}")
    foreach(v IN LISTS versions)
      string(REPLACE "${kind}_" "" v ${v})
      if(v VERSION_GREATER ${newest})
        set(${newest} ${v})
      endif()
    endforeach()
  endforeach()
endforeach()
set(gcc "")
foreach(pair IN LISTS gcc_of_glibcxx)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 symbol_version)
  list(GET pair 1 release)
  if(NOT glibcxx VERSION_LESS symbol_version)
    set(gcc ${release})
  endif()
endforeach()
set(QUALMIRA_GLIBC_FLOOR ${glibc})
set(QUALMIRA_GLIBCXX_FLOOR ${glibcxx})
if(gcc)
  set(QUALMIRA_GCC_FLOOR " (GCC ${gcc} or later)")
else()
  set(QUALMIRA_GCC_FLOOR "")
endif()

# Licences: the project's, the notice naming each library, and each library's own terms.
set(QUALMIRA_PACKAGE_NAME ${NAME})
configure_file(${SOURCE_DIR}/release/linux-README.txt.in ${top}/README @ONLY)
file(COPY ${SOURCE_DIR}/LICENSE ${SOURCE_DIR}/NOTICE ${SOURCE_DIR}/release/Containerfile DESTINATION ${top})
file(MAKE_DIRECTORY ${top}/licences)
foreach(package IN LISTS packages)
  file(COPY_FILE /usr/share/doc/${package}/copyright ${top}/licences/${package}.copyright)
endforeach()

# The same inputs give the same archive: names sorted, one owner, a fixed time, no gzip time stamp.
run(chmod -R u+w,a+rX ${top})
get_filename_component(tar_file ${ARCHIVE} NAME_WLE)
run(tar --sort=name --owner=0 --group=0 --numeric-owner "--mtime=2026-01-01 00:00:00 UTC" -C ${STAGE}
  -cf ${STAGE}/${tar_file} ${NAME})
run(gzip -n -9 -f ${STAGE}/${tar_file})
file(RENAME ${STAGE}/${tar_file}.gz ${ARCHIVE})
