#!/usr/bin/python3
"""An IO board of another make: pymodbus's Modbus TCP server, for the client's tests.

Usage: pymodbus-board.py PORT UNIT INPUTS    (INPUTS: the discrete inputs, e.g. 1,0)
PORT 0 takes a free port. Prints "ready PORT" once it listens; serves until killed. Exits
non-zero when it cannot listen.
"""
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer


def main():
    port, unit = int(sys.argv[1]), int(sys.argv[2])
    inputs = [int(v) for v in sys.argv[3].split(",")] + [0] * 16
    board = ModbusSlaveContext(di=ModbusSequentialDataBlock(0, inputs[:16]),
                               co=ModbusSequentialDataBlock(0, [0] * 16),
                               hr=ModbusSequentialDataBlock(0, [0] * 16),
                               ir=ModbusSequentialDataBlock(0, [0] * 16), zero_mode=True)
    context = ModbusServerContext(slaves={unit: board}, single=False)

    async def serve():
        server = await StartAsyncTcpServer(context=context, address=("127.0.0.1", port), defer_start=True)
        task = asyncio.create_task(server.serve_forever())
        # Listening once "serving" is set; a port it cannot bind ends the task instead.
        await asyncio.wait({server.serving, task}, return_when=asyncio.FIRST_COMPLETED)
        if not server.serving.done():
            await task
            sys.exit("pymodbus-board: the server did not start")
        print("ready %d" % server.server.sockets[0].getsockname()[1], flush=True)
        await task

    asyncio.run(serve())


if __name__ == "__main__":
    main()
