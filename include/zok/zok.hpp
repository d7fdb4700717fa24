#pragma once

// The whole public interface of libZOK.
#include <zok/Context.hpp>
#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Enums.hpp>
#include <zok/Error.hpp>
#include <zok/Export.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/Message.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/Query.hpp>
#include <zok/SealInfo.hpp>
#include <zok/SearchResult.hpp>
#include <zok/SecretKey.hpp>
#include <zok/SingleQuery.hpp>
#include <zok/Span.hpp>
#include <zok/Utils.hpp>
#include <zok/alea.h>
#include <zok/hem/hem.hpp>
