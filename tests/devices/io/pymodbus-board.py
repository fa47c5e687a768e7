#!/usr/bin/python3
"""An IO board of another make: pymodbus's Modbus TCP server, for the client's tests.

Usage: pymodbus-board.py PORT UNIT INPUTS    (INPUTS: the discrete inputs, e.g. 1,0)
Prints "ready" once it listens; serves until killed.
"""
import asyncio
import socket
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
        server = asyncio.ensure_future(StartAsyncTcpServer(context=context, address=("127.0.0.1", port)))
        # Told once the port takes connections.
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                await asyncio.sleep(0.05)
        print("ready", flush=True)
        await server

    asyncio.run(serve())


if __name__ == "__main__":
    main()
