#pragma once

// The whole public interface of libZOK, except the matrix layer's layout converters
// (<zok/hem/Converters.hpp>, which need the Ralvo headers); <zok/hem/hem.hpp> has those too.
#include <zok/Context.hpp>
#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Enums.hpp>
#include <zok/Error.hpp>
#include <zok/Export.hpp>
#include <zok/KernelLevel.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/KeySet.hpp>
#include <zok/Message.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/Query.hpp>
#include <zok/ScoreBound.hpp>
#include <zok/SealInfo.hpp>
#include <zok/SearchResult.hpp>
#include <zok/SecretKey.hpp>
#include <zok/SingleQuery.hpp>
#include <zok/Span.hpp>
#include <zok/Utils.hpp>
#include <zok/alea.h>
#include <zok/hem/CTMatrix.hpp>
#include <zok/hem/Device.hpp>
#include <zok/hem/DeviceMemory.hpp>
#include <zok/hem/PTMatrix.hpp>
#include <zok/hem/PTMatrixBuilder.hpp>
#include <zok/hem/RawArray.hpp>
#include <zok/hem/Serialize.hpp>
