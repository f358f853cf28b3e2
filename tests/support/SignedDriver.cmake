# The genuinely signed worm-like driver that the verdict, scanner and end-to-end tests share:
# made once per build tree, by the machine's own compiler in every build.
find_program(ZORVAK_OSSLSIGNCODE osslsigncode)
find_program(ZORVAK_OPENSSL openssl)
if(EXISTS "${ZORVAK_OSSLSIGNCODE}" AND EXISTS "${ZORVAK_OPENSSL}")
  set(can_sign ON)
endif()
zorvak_test_prerequisite(can_sign "osslsigncode or openssl" "the tests of the signed driver fixture")

set(ZORVAK_SIGNED_DRIVER ${CMAKE_BINARY_DIR}/tests/signed_driver.sys)
if(NOT can_sign)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(host_cxx c++)
else()
  set(host_cxx ${CMAKE_CXX_COMPILER})
endif()
set(fixture_dir ${CMAKE_CURRENT_LIST_DIR})
add_custom_command(
  OUTPUT ${ZORVAK_SIGNED_DRIVER}
  COMMAND ${CMAKE_COMMAND} -E env CXX=${host_cxx} OSSLSIGNCODE=${ZORVAK_OSSLSIGNCODE} OPENSSL=${ZORVAK_OPENSSL}
          bash ${fixture_dir}/make_signed_driver.sh ${ZORVAK_SIGNED_DRIVER}
  DEPENDS ${fixture_dir}/make_signed_driver.sh ${fixture_dir}/make_unsigned_driver.cpp
          ${fixture_dir}/PeWriter.cpp ${fixture_dir}/PeWriter.h ${fixture_dir}/PeLayout.h
  COMMENT "Signing the driver-like fixture")
add_custom_target(signed_driver ALL DEPENDS ${ZORVAK_SIGNED_DRIVER})
