# Engine operations: secret keys, switching keys, encryption, decryption and the
# serialized form, whose FlatBuffers code is generated from deb_fb.fbs at build time.
set(DEB_FB_SCHEMA ${CMAKE_CURRENT_SOURCE_DIR}/deb_fb.fbs)
set(DEB_FB_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(DEB_FB_HEADER ${DEB_FB_GENERATED_DIR}/deb_fb_generated.h)
add_custom_command(
  OUTPUT ${DEB_FB_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEB_FB_GENERATED_DIR}
  COMMAND ${FLATC_EXECUTABLE} --cpp -o ${DEB_FB_GENERATED_DIR} ${DEB_FB_SCHEMA}
  DEPENDS ${DEB_FB_SCHEMA}
  COMMENT "Generating deb_fb_generated.h"
  VERBATIM)

zok_subsystem(engine_ops
  SOURCES
    RandomSource.cpp
    RandomPolys.cpp
    ShapeChecks.cpp
    SecretKeyGenerator.cpp
    SecretKeyFile.cpp
    MovedSecretGadget.cpp
    KeyGenerator.cpp
    Encryptor.cpp
    Decryptor.cpp
    Serialize.cpp
    ${DEB_FB_HEADER}
  DEPS engine alea
  LIBS flatbuffers::flatbuffers)
target_include_directories(zok_engine_ops_obj PUBLIC $<BUILD_INTERFACE:${DEB_FB_GENERATED_DIR}>)
