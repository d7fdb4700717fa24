#pragma once

// The whole public interface of libZOK.
#include <zok/Enums.hpp>
#include <zok/Error.hpp>
#include <zok/Export.hpp>
#include <zok/Message.hpp>
#include <zok/Span.hpp>
#include <zok/Utils.hpp>
#include <zok/hem/hem.hpp>
