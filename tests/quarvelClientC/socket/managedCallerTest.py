"""Drives the flat wrapper API from a managed runtime. Arguments: the library, the test server."""
import ctypes as c
import queue
import subprocess
import sys
import unittest

LIBRARY, SERVER = sys.argv[1:3]
KEY = b"<key oid='topic'/>"


class Error(c.Structure):
    _fields_ = [("remote", c.c_int), ("errorCode", c.c_void_p), ("message", c.c_void_p)]


class MsgUnit(c.Structure):
    _fields_ = [("key", c.c_char_p), ("contentLength", c.c_size_t), ("content", c.c_void_p),
                ("qos", c.c_char_p), ("returnQos", c.c_char_p)]


UpdateFunction = c.CFUNCTYPE(c.c_void_p, c.c_void_p, c.POINTER(MsgUnit), c.POINTER(Error))

lib = c.CDLL(LIBRARY)
lib.getQuarvelAccessUnparsedUnmanaged.restype = c.c_void_p
for name in ("Connect", "Publish", "Subscribe", "Ping", "Usage"):
    getattr(lib, "quarvelUnmanaged" + name).restype = c.c_void_p
for name in ("Disconnect", "IsConnected"):
    getattr(lib, "quarvelUnmanaged" + name).restype = c.c_bool


def take(address):
    text = c.string_at(address)
    lib.quarvelFree(c.c_void_p(address))
    return text


class ManagedCaller(unittest.TestCase):
    def setUp(self):
        server = self.enterContext(subprocess.Popen(
            [SERVER, "-seconds", "30", "-connections", "1"], stdout=subprocess.PIPE))
        args = [b"python", b"-plugin/socket/hostname", b"127.0.0.1",
                b"-plugin/socket/port", server.stdout.readline().strip()]
        self.handle = c.c_void_p(
            lib.getQuarvelAccessUnparsedUnmanaged(len(args), (c.c_char_p * len(args))(*args)))
        self.addCleanup(lib.freeQuarvelAccessUnparsedUnmanaged, self.handle)

    def call(self, name, *args, out=(), error=b""):
        ex = Error()
        function = getattr(lib, "quarvelUnmanaged" + name)
        result = function(self.handle, *args, c.byref(ex), *map(c.byref, out))
        message = take(ex.message)
        self.assertEqual(take(ex.errorCode), error, message)
        return result

    def test_session(self):
        updates = queue.Queue()
        return_qos = c.create_string_buffer(b"<qos/>")

        @UpdateFunction
        def update(session_id, unit, _error):
            updates.put((take(session_id), c.string_at(unit[0].content, unit[0].contentLength)))
            return c.addressof(return_qos)

        self.update = update  # must outlive the handle
        self.assertIn(b"sessionId", take(self.call("Connect", b"<qos></qos>", update)))
        self.assertTrue(lib.quarvelUnmanagedIsConnected(self.handle))
        self.assertIn(b"OK", take(self.call("Ping", None)))
        subscriptions = [take(self.call("Subscribe", KEY, None)) for _ in range(3)]

        content = c.create_string_buffer(b"a\0bc", 4)
        unit = MsgUnit(KEY, 4, c.addressof(content), b"<qos/>", None)
        self.assertIn(b"topic", take(self.call("Publish", c.byref(unit))))
        self.call("PublishOneway", c.byref(unit), 1)
        for _ in range(6):
            self.assertEqual(updates.get(timeout=10), (b"DefaultReplyTokenXy", b"a\0bc"))

        count, units = c.c_int(), c.POINTER(MsgUnit)()
        self.call("Get", KEY, None, out=(count, units))
        self.assertEqual((count.value, units[0].key, units[0].returnQos), (1, KEY, b"<qos/>"))
        self.assertEqual(c.string_at(units[0].content, 5), b"a\0bc\0")
        lib.freeMsgUnitData(units)
        lib.quarvelFree(units)

        texts = c.POINTER(c.c_void_p)()
        self.call("UnSubscribe", KEY, None, out=(count, texts))
        self.assertEqual([take(texts[i]) for i in range(count.value)], subscriptions)
        lib.quarvelFree(texts)

        self.assertTrue(self.call("Disconnect", None))
        count.value = -1
        self.call("Erase", KEY, None, out=(count, texts), error=b"communication.noConnection")
        self.assertEqual(count.value, -1)
        self.assertIn(b"-logLevel", take(lib.quarvelUnmanagedUsage()))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
