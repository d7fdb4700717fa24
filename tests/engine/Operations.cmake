zok_test(test_engine_ops
  SOURCES
    OpsSecretKeyTest.cpp
    OpsKeyGenTest.cpp
    OpsEncryptTest.cpp
    OpsSerializeTest.cpp
    OpsOutputDigestTest.cpp
  LIBS zok_engine_ops)
