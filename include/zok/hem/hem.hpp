#pragma once

// The matrix layer: devices, raw arrays, plaintext and ciphertext matrices and
// their portable binary records, and the layout converters.
#include <zok/hem/CTMatrix.hpp>
#include <zok/hem/Converters.hpp>
#include <zok/hem/Device.hpp>
#include <zok/hem/DeviceMemory.hpp>
#include <zok/hem/PTMatrix.hpp>
#include <zok/hem/PTMatrixBuilder.hpp>
#include <zok/hem/RawArray.hpp>
#include <zok/hem/Serialize.hpp>
