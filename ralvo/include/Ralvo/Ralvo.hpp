#pragma once

// The whole stand-in interface.
#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Context.hpp>
#include <Ralvo/Decryptor.hpp>
#include <Ralvo/Encryptor.hpp>
#include <Ralvo/KeyGenerator.hpp>
#include <Ralvo/KeyPack.hpp>
#include <Ralvo/RingPacker.hpp>
#include <Ralvo/SecretKey.hpp>
