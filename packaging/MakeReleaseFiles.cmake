# cmake -P: makes the release files the package and the install carry, each
# from its one source in the repository:
#   copyright               Debian's machine-readable form of LICENSE
#   changelog.gz            CHANGELOG.md as a native package's Debian changelog
#   <id>.metainfo.xml       the AppStream metadata with the releases of CHANGELOG.md
# Variables: SOURCE_DIR, OUTPUT_DIR, PACKAGE, VERSION, MAINTAINER, HOMEPAGE,
# APPSTREAM_ID, DESKTOP_ID.
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# copyright: the Copyright line and the license text of LICENSE, the text in
# DEP-5's continuation form (one leading space, " ." for an empty line).
file(READ "${SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the license text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${OUTPUT_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KALMORIX
Upstream-Contact: ${MAINTAINER}
Source: ${HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${text}
")

# changelog.gz: gzip -9n, no name and no time stamp, as lintian expects.
execute_process(COMMAND "${SOURCE_DIR}/packaging/release-notes" debian "${SOURCE_DIR}/CHANGELOG.md" "${PACKAGE}"
                        "${VERSION}" "${MAINTAINER}"
                OUTPUT_FILE "${OUTPUT_DIR}/changelog" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "release-notes debian failed")
endif()
file(REMOVE "${OUTPUT_DIR}/changelog.gz")
execute_process(COMMAND gzip -9n "${OUTPUT_DIR}/changelog" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()

# The AppStream metadata.
execute_process(COMMAND "${SOURCE_DIR}/packaging/release-notes" appstream "${SOURCE_DIR}/CHANGELOG.md"
                OUTPUT_VARIABLE KALMORIX_RELEASES OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "release-notes appstream failed")
endif()
set(KALMORIX_APPSTREAM_ID "${APPSTREAM_ID}")
set(KALMORIX_DESKTOP_ID "${DESKTOP_ID}")
set(KALMORIX_HOMEPAGE "${HOMEPAGE}")
configure_file("${SOURCE_DIR}/packaging/kalmorix.metainfo.xml.in" "${OUTPUT_DIR}/${APPSTREAM_ID}.metainfo.xml" @ONLY)
