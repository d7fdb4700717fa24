# cmake --install puts headers, libZOK.so, libZOKEval.so, libRalvo.so, libZOKSimd.so and a
# package config in place so that find_package(ZOK CONFIG REQUIRED) gives ZOK::ZOK and ZOK::Eval.
include(CMakePackageConfigHelpers)

install(TARGETS ZOK ZOKEval Ralvo ZOKSimd EXPORT ZOKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ralvo/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ZOKTargets NAMESPACE ZOK:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZOK)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZOKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZOKConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZOK)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZOKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZOKConfig.cmake ${PROJECT_BINARY_DIR}/ZOKConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ZOK)
