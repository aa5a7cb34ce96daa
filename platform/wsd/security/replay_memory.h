// The replay memory of UsernameTokens: every token that proved its password is
// remembered, so that the same token sent again is refused, until its Created
// is outside the window in which a token is taken at all.
//
// A token is remembered by a keyed hash (a random key per memory) of what makes
// it: nonce, Created as sent and password digest. The same token under another
// user name is the same entry; a token of another account that happens to use
// the same nonce is another entry, so no account can use up another's nonces.
//
// The memory holds a fixed number of tokens in flat tables, sharded by the
// hash, each shard behind its own lock; entries expire by the second of their
// Created, without an allocation per entry. When the memory is full, something
// must be forgotten: the account holding the most gives up one second of
// Created, its oldest (seconds behind the clock first, then seconds ahead of
// it, the seconds around the clock's own last), and from then on that
// account's tokens created in that second at or before the newest one
// forgotten are refused. A client sending Created to the second thus loses the
// rest of a second only once the memory holds less than a second of its
// account's traffic, and a client whose clock runs ahead gives up its own
// seconds before those of a client with the right time.
//
// An account here is a password: accounts sharing one share their part of the
// memory, since each one's tokens are as good under the other's name. The
// first 128 passwords seen have a part each; any further ones (a users file
// changed over and over) share one more.
#pragma once

#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>

// How far a token's Created may be from the clock, either way, and so how long
// after its Created a token is remembered.
constexpr gint64 replay_window_us = (gint64)300 * G_USEC_PER_SEC;

// Bytes of the process's memory unless configured otherwise.
constexpr size_t replay_memory_default_bytes = (size_t)32 << 20;
// The least a memory may be given: the fixed part and a few seconds of traffic.
constexpr size_t replay_memory_minimum_bytes = (size_t)4 << 20;

// What makes a token, as the request carried it; the bytes must stay valid
// for the call.
struct replay_token
{
    const guint8 *nonce;
    gsize nonce_length;
    const char *created; // as sent
    const guint8 *digest;
    gsize digest_length;
};

typedef enum
{
    REPLAY_FRESH,
    // Remembered: this token was taken before.
    REPLAY_SEEN,
    // Created where the memory gave up what it held, or outside the window:
    // possibly a token forgotten.
    REPLAY_FORGOTTEN,
} replay_result;

struct replay_memory;

struct replay_memory_deleter
{
    void operator()(replay_memory *memory) const;
};
using replay_memory_ptr = std::unique_ptr<replay_memory, replay_memory_deleter>;

// A memory for capacity tokens (at least one per shard) in shards tables
// (a power of two, 1 to 256).
replay_memory_ptr replay_memory_new(size_t capacity, unsigned shards);

// The tokens that a memory of bytes in all holds, with the process's shards:
// what its entries, their index and the fixed part cost.
size_t replay_memory_capacity_for(size_t bytes);

// Takes the token of account (its password) created at created_us, now_us
// being the wall clock (both microseconds since the epoch): REPLAY_FRESH and
// remembered, or refused as REPLAY_SEEN or REPLAY_FORGOTTEN. Safe from any
// thread. May throw std::bad_alloc, leaving the memory as it was.
replay_result replay_memory_remember(replay_memory *memory, const std::string &account, const replay_token &token,
                                     gint64 created_us, gint64 now_us);

// Tokens of account held now, including expired ones not yet dropped.
size_t replay_memory_held(replay_memory *memory, const std::string &account);

// Tokens the memory can hold.
size_t replay_memory_capacity(const replay_memory *memory);

// Sizes the process's memory; call before its first use (at start-up). A
// later call changes nothing.
void replay_memory_configure_process(size_t bytes);

// The process's one memory, shared by every worker.
replay_memory *replay_memory_process(void);
