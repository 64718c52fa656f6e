# The relocatable Linux release, Qualmira-<version>-linux-<machine>.tar.gz: what the command needs to run
# on a machine without the build's packages, made by cmake/pack_linux_tree.cmake from the installed files.
find_program(QUALMIRA_PATCHELF patchelf REQUIRED)
string(REPLACE " " "-" version "${QUALMIRA_VERSION_TEXT}")
set(name Qualmira-${version}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(QUALMIRA_LINUX_PACKAGE ${CMAKE_BINARY_DIR}/${name}.tar.gz)
set(release_files ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
  ${PROJECT_SOURCE_DIR}/release/linux-README.txt.in ${PROJECT_SOURCE_DIR}/release/Containerfile
  ${PROJECT_SOURCE_DIR}/cmake/pack_linux_tree.cmake)
add_custom_command(OUTPUT ${QUALMIRA_LINUX_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DSTAGE=${CMAKE_BINARY_DIR}/package/linux -DNAME=${name} -DARCHIVE=${QUALMIRA_LINUX_PACKAGE}
    -DOBJDUMP=${CMAKE_OBJDUMP} -DPATCHELF=${QUALMIRA_PATCHELF} "-DBUILT_IN_PACKAGES=$<TARGET_PROPERTY:qualmira_quicklook,QUALMIRA_CARRIED_PACKAGES>"
    -P ${PROJECT_SOURCE_DIR}/cmake/pack_linux_tree.cmake
  DEPENDS qualmira Qualmira sulcora_host_shared ${release_files}
  COMMENT "Packing ${name}.tar.gz" VERBATIM)
add_custom_target(linux_package DEPENDS ${QUALMIRA_LINUX_PACKAGE})
