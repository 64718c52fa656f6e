# The release for Windows users: Qualmira-<version>-win32.zip holding Qualmira.dll, the sample
# Qualmira.ini, QualmiraLicence/ (the licence, the notices, the runtime's terms) and HelpFolder/, so that
# unzipping it into the host's plug-in folder installs it.
# The help folder comes from the native build (QUALMIRA_NATIVE_BUILD_DIR), whose generator writes it.

# The sample is opened on Windows: CR LF line ends, whatever the checkout has.
file(READ ${PROJECT_SOURCE_DIR}/Qualmira.ini QUALMIRA_SAMPLE_SETTINGS)
string(REPLACE "\r\n" "\n" QUALMIRA_SAMPLE_SETTINGS "${QUALMIRA_SAMPLE_SETTINGS}")
string(REPLACE "\n" "\r\n" QUALMIRA_SAMPLE_SETTINGS "${QUALMIRA_SAMPLE_SETTINGS}")
set(QUALMIRA_WINDOWS_SAMPLE ${CMAKE_BINARY_DIR}/package/Qualmira.ini)
file(WRITE ${QUALMIRA_WINDOWS_SAMPLE}.new "${QUALMIRA_SAMPLE_SETTINGS}")
file(COPY_FILE ${QUALMIRA_WINDOWS_SAMPLE}.new ${QUALMIRA_WINDOWS_SAMPLE} ONLY_IF_DIFFERENT)
file(REMOVE ${QUALMIRA_WINDOWS_SAMPLE}.new)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Qualmira.ini)
install(FILES ${QUALMIRA_WINDOWS_SAMPLE} DESTINATION . COMPONENT plugin)

# The licence and the notices in a folder of the DLL's own (the plug-in folder is shared), also with
# Windows line ends, with the terms of the runtime libraries linked into the DLL as their Debian
# packages state them.
foreach(text LICENSE NOTICE)
  file(READ ${PROJECT_SOURCE_DIR}/${text} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${CMAKE_BINARY_DIR}/package/${text}.txt.new "${content}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/package/${text}.txt.new ${CMAKE_BINARY_DIR}/package/${text}.txt ONLY_IF_DIFFERENT)
  file(REMOVE ${CMAKE_BINARY_DIR}/package/${text}.txt.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${text})
  install(FILES ${CMAKE_BINARY_DIR}/package/${text}.txt DESTINATION QualmiraLicence COMPONENT plugin)
endforeach()
set(QUALMIRA_DLL_RUNTIME_PACKAGES gcc-mingw-w64-base mingw-w64-common)
foreach(package IN LISTS QUALMIRA_DLL_RUNTIME_PACKAGES)
  install(FILES /usr/share/doc/${package}/copyright DESTINATION QualmiraLicence RENAME ${package}.copyright
    COMPONENT plugin)
endforeach()

if(QUALMIRA_NATIVE_BUILD_DIR)
  set(help ${QUALMIRA_NATIVE_BUILD_DIR}/HelpFolder)
  install(DIRECTORY ${help} DESTINATION . COMPONENT plugin OPTIONAL)

  string(REPLACE " " "-" version "${QUALMIRA_VERSION_TEXT}")
  set(QUALMIRA_PACKAGE ${CMAKE_BINARY_DIR}/Qualmira-${version}-win32.zip)
  set(stage ${CMAKE_BINARY_DIR}/package/stage)
  # Entries in a fixed order with a fixed time: the same inputs give the same zip.
  add_custom_command(OUTPUT ${QUALMIRA_PACKAGE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${QUALMIRA_PACKAGE}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component plugin --prefix ${stage} --strip
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${QUALMIRA_PACKAGE} --format=zip
      "--mtime=2026-01-01 00:00:00 UTC" Qualmira.dll Qualmira.ini QualmiraLicence HelpFolder
    DEPENDS Qualmira ${QUALMIRA_WINDOWS_SAMPLE} ${CMAKE_BINARY_DIR}/package/LICENSE.txt
      ${CMAKE_BINARY_DIR}/package/NOTICE.txt ${help}/index.html
    COMMENT "Packing ${QUALMIRA_PACKAGE}" VERBATIM)
  add_custom_target(release_zip DEPENDS ${QUALMIRA_PACKAGE})
endif()
