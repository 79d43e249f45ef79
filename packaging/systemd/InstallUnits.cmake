# Run by `cmake --install` (see CMakeLists.txt): writes the units with the
# program's installed path, and installs the kiosk's PAM service, which
# belongs in /etc/pam.d when the prefix is /usr and under the prefix
# otherwise (as GNUInstallDirs places SYSCONFDIR).
set(program "${CMAKE_INSTALL_PREFIX}/${KALMORIX_PROGRAMDIR}/kalmorix")
if(IS_ABSOLUTE "${KALMORIX_PROGRAMDIR}")
  set(program "${KALMORIX_PROGRAMDIR}/kalmorix")
endif()
cmake_path(NORMAL_PATH program)
# systemd reads % as a specifier and splits the command line at blanks.
string(REPLACE "%" "%%" exec "${program}")
if(exec MATCHES "[ \t\"\\\\]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(KALMORIX_UNIT_EXEC "${exec}")
foreach(unit kalmorix.service kalmorix-kiosk.service)
  configure_file(${KALMORIX_UNITS_SOURCE}/${unit}.in ${KALMORIX_UNITS_BINARY}/${unit} @ONLY)
endforeach()

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pam_dir /etc/pam.d)
else()
  set(pam_dir "${CMAKE_INSTALL_PREFIX}/etc/pam.d")
endif()
file(INSTALL DESTINATION "${pam_dir}" TYPE FILE FILES "${KALMORIX_UNITS_SOURCE}/kalmorix-kiosk.pam"
     RENAME kalmorix-kiosk)
