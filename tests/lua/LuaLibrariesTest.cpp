// The libraries the engine's Lua state opens besides the standard ones:
// luabind classes held by std::shared_ptr, and LuaSocket's core.
#include "tests/lua/LuaRunner.h"

#include <gtest/gtest.h>
#include <luabind/luabind.hpp>
#include <luabind/std_shared_ptr_converter.hpp>

#include <memory>

// Declared by hand with C linkage so that the name links to LuaSocket's C function. It runs as an
// ordinary lua_CFunction and leaves the library table as its result.
extern "C" int luaopen_socket_core(lua_State* L);

namespace quorvel {
namespace {

class Counter {
public:
    explicit Counter(int start = 0)
        : value(start)
    {
    }
    void add(int n) { value += n; }
    int get() const { return value; }
    int value;
};

// A global, because getShared is bound as a plain function and has no object to take it from. The
// test resets it to leave Lua as the last owner.
std::shared_ptr<Counter> sharedCounter;

std::shared_ptr<Counter> getShared() { return sharedCounter; }

TEST(LuaLibrariesTest, LuabindClassHeldBySharedPointer)
{
    test::LuaRunner lua;
    luabind::open(lua.L);
    luabind::module(lua.L)[(
        luabind::class_<Counter, std::shared_ptr<Counter>>("Counter")
            .def(luabind::constructor<int>())
            .def("add", &Counter::add)
            .def("get", &Counter::get),
        luabind::def("getShared", &getShared))];

    sharedCounter = std::make_shared<Counter>(5);
    // A weak pointer adds nothing to use_count, so it can watch the object die without keeping it
    // alive.
    std::weak_ptr<Counter> watch = sharedCounter;
    // The shared object goes from 5 to 8 and the one Lua constructs from 10 to 11. Only kept
    // outlives the chunk as a reference to the shared object.
    EXPECT_EQ("", lua.run("local c = getShared(); c:add(3); kept = c; "
                          "local own = Counter(10); own:add(1); ownValue = own:get()"));
    EXPECT_EQ(8, sharedCounter->get()) << "Lua changed the object C++ holds, not a copy";
    EXPECT_EQ(11, lua.number("ownValue"));
    EXPECT_EQ(2, sharedCounter.use_count()) << "Lua's holder shares ownership";

    sharedCounter.reset();
    ASSERT_FALSE(watch.expired()) << "the Lua side keeps the object alive";
    // Clearing kept drops the last Lua reference, and the full collection then finalizes the
    // userdata at once, which destroys its shared_ptr.
    EXPECT_EQ("", lua.run("kept = nil; collectgarbage('collect')"));
    EXPECT_TRUE(watch.expired()) << "collecting the Lua holder releases the object";

    EXPECT_NE("", lua.run("Counter(1):add('x')")) << "a wrong argument type is a Lua error";
}

TEST(LuaLibrariesTest, SocketCoreOpensIntoTheState)
{
    test::LuaRunner lua;
    lua_pushcfunction(lua.L, luaopen_socket_core);
    lua_call(lua.L, 0, 1);
    lua_setglobal(lua.L, "socket");
    EXPECT_EQ("", lua.run("assert(type(socket) == 'table')\n"
                          "version = socket._VERSION\n"
                          "assert(type(socket.tcp) == 'function' and type(socket.gettime) == 'function')\n"
                          "local s = assert(socket.tcp()); s:close()"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the version number open.
    EXPECT_EQ(0u, lua.string("version").rfind("LuaSocket ", 0));
}

} // namespace
} // namespace quorvel
