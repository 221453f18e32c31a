// TorvaConnector.cs - a .NET binding of torvaConnector (include/torva/connector.h).
//
// One source file, no dependencies beyond the base class library; compile it
// into the host (C# 6, .NET Framework 4.x, Mono or .NET). It declares the
// fifteen exports as they are (ConnectorExports) and wraps a session in one
// class (TorvaConnector):
//
//   using (var connector = new TorvaConnector())
//   {
//       connector.AttachChanged += (sender, e) => keyboardPresent = e.State == DeviceState.Back;
//       connector.Open("TORVA\\05F9\\2030");
//       connector.Write(command);
//       byte[] answer = connector.Read(2000);   // empty when nothing came in time
//   }                                          // Dispose closes the session
//
// Errors. A call that fails throws ConnectorException, which carries the
// export's name, its result (ConnectorResult) and the last error it left
// (ConnectorError, the TORVA_ERROR_* code). Outcomes that are no failure do
// not throw: Read's timeout returns 0 bytes (an empty array), Close without
// a fully open session returns false, and Write returns the reason the
// keyboard refused a report (ConnectorError.None when it took them all).
// A Read ended by Interrupt, Close or a loss of the keyboard throws
// ConnectorException with Result ConnectorResult.Interrupted, which a host
// catches with `catch (ConnectorException e) when (e.Result == ConnectorResult.Interrupted)`.
//
// The last error is read right after the call, on the calling thread: on
// Windows the marshaller keeps it (SetLastError = true) for
// Marshal.GetLastWin32Error; on Linux the connector runs over the simulated
// platform winsim, which keeps its own per-thread last error (winsim's
// GetLastError), while the runtime's saved "last error" there is errno.
//
// Threads. Read blocks: call it on a worker thread and Interrupt from
// another. AttachChanged is raised on the connector's monitor thread; keep
// handlers short, never wait in one for a thread that may be inside Open or
// Close. An exception that escapes a handler is caught (it must not unwind
// through the connector) and reported with Trace.TraceError, which writes
// only in a build that defines TRACE; the other handlers still run.
//
// Platform. torvaConnector.dll is 32-bit: on 64-bit Windows build the host
// for x86, not AnyCPU. On Linux the runtime finds libtorvaConnector.so and
// libwinsim.so through LD_LIBRARY_PATH (the directory that holds them).
//
// The connector has one session per process: while one TorvaConnector has
// a session (from its Open to its Close), another's Open throws
// InvalidOperationException.

using System;
using System.Diagnostics;
using System.Runtime.InteropServices;

namespace Torva
{
    /// <summary>Results shared by the exports (TORVA_*).</summary>
    public enum ConnectorResult
    {
        Ok = 1,
        Failed = 0,
        NotOpen = -1,           // not open, bad state, or no room in the buffer
        HookSetupFailed = -2,   // the hook library could not install its hook
        HookRemoveFailed = -3,  // the hook library could not remove its hook
        Interrupted = -100      // the Read was ended by Interrupt(1), Close or a loss
    }

    /// <summary>Why a call failed (TORVA_ERROR_*), the platform's own error codes.
    /// A value not listed is a platform call's failure passed on.</summary>
    public enum ConnectorError : uint
    {
        None = 0,
        NotOpen = 6,
        OutOfMemory = 8,
        BadEntry = 13,
        NoFeatureReports = 50,
        InvalidArgument = 87,
        BufferTooSmall = 122,
        MalformedName = 123,
        HookLibraryMissing = 126,
        HookEntryMissing = 127,
        Busy = 170,
        Interrupted = 995,
        DeviceNotConnected = 1167,
        ZeroId = 1200,
        AlreadyOpen = 1247,
        Internal = 1359,
        HookNotRemoved = 1404,
        HookNotInstalled = 1431,
        Timeout = 1460
    }

    /// <summary>The states the attach callback reports.</summary>
    public enum DeviceState
    {
        Lost = 0,  // the keyboard was removed, or the system is suspending
        Back = 1   // the keyboard was found again and reopened
    }

    /// <summary>The attach callback's type: cdecl, as the connector calls it.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int AttachCallback(int state, int arg);

    /// <summary>The fifteen exports, undecorated cdecl names (torvaConnector.def).</summary>
    public static class ConnectorExports
    {
        public const string Library = "torvaConnector";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int Open(string deviceName);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true, CharSet = CharSet.Ansi,
                   BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int kopen(string deviceName);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int Close();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int kclose();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int Write([In] byte[] data, int length, int ignored);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int kwrite([In] byte[] data, int length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int Read([Out] byte[] buffer, int capacity, uint timeoutMs);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int kread([Out] byte[] buffer, int capacity, uint timeoutMs);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int Interrupt(int code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int kinterrupt(int code);

        // Returns a one-byte boolean.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool Register(AttachCallback callback);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int KBFormatType(int format);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int KBAttachDevice(int device);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int ResetCapsLockFlag();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
        public static extern int EncryptType(int type);

        /// <summary>The last error the calling thread's latest export call left.</summary>
        public static ConnectorError LastError()
        {
            return OnWindows ? (ConnectorError)Marshal.GetLastWin32Error() : (ConnectorError)SimulatorLastError();
        }

        private static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        // The simulated platform's GetLastError (Linux only; never bound on Windows).
        [DllImport("winsim", EntryPoint = "GetLastError", CallingConvention = CallingConvention.Cdecl)]
        private static extern uint SimulatorLastError();
    }

    /// <summary>A failed call: the export, its result and the last error it left.</summary>
    public sealed class ConnectorException : Exception
    {
        public ConnectorException(string call, int result, ConnectorError error)
            : base(string.Format("{0} returned {1}, last error {2} ({3})", call, result, (uint)error, error))
        {
            Call = call;
            Result = (ConnectorResult)result;
            Error = error;
        }

        public string Call { get; private set; }
        public ConnectorResult Result { get; private set; }
        public ConnectorError Error { get; private set; }
    }

    /// <summary>What AttachChanged reports.</summary>
    public sealed class AttachChangedEventArgs : EventArgs
    {
        public AttachChangedEventArgs(DeviceState state) { State = state; }
        public DeviceState State { get; private set; }
    }

    /// <summary>A session with the keyboard, from Open to Close (or Dispose).</summary>
    public sealed class TorvaConnector : IDisposable
    {
        /// <summary>Read's timeout without limit (TORVA_INFINITE).</summary>
        public const uint Infinite = 0xFFFFFFFFu;

        /// <summary>A Read buffer of this size always suffices.</summary>
        public const int MaximumEntry = 2048;

        // The connector holds only a native pointer to this delegate, which the
        // garbage collector does not see: the field keeps the delegate for the
        // life of this object, and the handle keeps it (and this object) alive
        // while a session may call it, even if the host drops its reference
        // without Dispose.
        private readonly AttachCallback attachCallback;
        private GCHandle attachCallbackHandle;
        private bool sessionStarted;  // an Open was called since the last Close
        private volatile bool disposed;

        // The connector holds one session per process, and Register replaces the
        // callback of an open session: the instance that called Open owns it until
        // its Close, and another instance's Open is refused before it reaches the
        // connector.
        private static readonly object sessionLock = new object();
        private static TorvaConnector sessionOwner;

        public TorvaConnector()
        {
            attachCallback = OnAttachChange;
        }

        /// <summary>Raised on the connector's monitor thread when the keyboard is lost or back.</summary>
        public event EventHandler<AttachChangedEventArgs> AttachChanged;

        /// <summary>Registers the attach callback and opens the keyboard. A failed Open
        /// may be retried (say until the keyboard is plugged in).</summary>
        public void Open(string deviceName)
        {
            if (deviceName == null) throw new ArgumentNullException("deviceName");
            ThrowIfDisposed();
            lock (sessionLock)
            {
                if (sessionOwner != null && sessionOwner != this)
                    throw new InvalidOperationException("another TorvaConnector holds the session: dispose it first");
                sessionOwner = this;
                if (!attachCallbackHandle.IsAllocated) attachCallbackHandle = GCHandle.Alloc(attachCallback);
                sessionStarted = true;
            }
            // Register lasts until the next Close, so each session registers anew.
            bool registered = ConnectorExports.Register(attachCallback);
            ConnectorError error = ConnectorExports.LastError();
            if (!registered) throw new ConnectorException("Register", 0, error);

            int result = ConnectorExports.Open(deviceName);
            error = ConnectorExports.LastError();
            if (result == 0) throw new ConnectorException("Open", result, error);
        }

        /// <summary>Ends the session (at least 1310 ms). True when a session was fully
        /// open; false when none was (Close still releases what a failed Open left).</summary>
        public bool Close()
        {
            ThrowIfDisposed();
            return CloseSession();
        }

        /// <summary>Sends data[0..length) as feature reports and waits the settle delay.
        /// Returns None when the keyboard took every report, else the reason it refused one.</summary>
        public ConnectorError Write(byte[] data, int length)
        {
            if (data == null) throw new ArgumentNullException("data");
            if (length < 0 || length > data.Length) throw new ArgumentOutOfRangeException("length");
            ThrowIfDisposed();
            int result = ConnectorExports.Write(data, length, 0);
            ConnectorError error = ConnectorExports.LastError();
            if (result != length) throw new ConnectorException("Write", result, error);
            return error;
        }

        public ConnectorError Write(byte[] data)
        {
            if (data == null) throw new ArgumentNullException("data");
            return Write(data, data.Length);
        }

        /// <summary>Waits at most timeoutMs for the keyboard's answer or card data and
        /// copies it to buffer[0..capacity). Returns the byte count, 0 when nothing came.</summary>
        public int Read(byte[] buffer, int capacity, uint timeoutMs)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            if (capacity < 0 || capacity > buffer.Length) throw new ArgumentOutOfRangeException("capacity");
            ThrowIfDisposed();
            int result = ConnectorExports.Read(buffer, capacity, timeoutMs);
            ConnectorError error = ConnectorExports.LastError();
            if (result < 0) throw new ConnectorException("Read", result, error);
            return result;
        }

        /// <summary>As Read(buffer, capacity, timeoutMs) into a fresh buffer: the bytes
        /// that came, an empty array when nothing came.</summary>
        public byte[] Read(uint timeoutMs)
        {
            var buffer = new byte[MaximumEntry];
            int received = Read(buffer, buffer.Length, timeoutMs);
            Array.Resize(ref buffer, received);
            return buffer;
        }

        /// <summary>Ends a waiting Read (it throws with ConnectorResult.Interrupted).
        /// An Interrupt before the Read waits is lost: each Read resets the event.</summary>
        public void Interrupt()
        {
            ThrowIfDisposed();
            int result = ConnectorExports.Interrupt(1);
            ConnectorError error = ConnectorExports.LastError();
            if (result == 0) throw new ConnectorException("Interrupt", result, error);
        }

        /// <summary>Whether the session has an interrupt event (Interrupt(0)).</summary>
        public bool CanInterrupt
        {
            get
            {
                ThrowIfDisposed();
                return ConnectorExports.Interrupt(0) != 0;
            }
        }

        // The keyboard-mode calls hand on to the hook library and return its result;
        // they throw when the call did not reach it.
        public int KBFormatType(int format) { return PassThrough("KBFormatType", ConnectorExports.KBFormatType, format); }
        public int KBAttachDevice(int device) { return PassThrough("KBAttachDevice", ConnectorExports.KBAttachDevice, device); }
        public int EncryptType(int type) { return PassThrough("EncryptType", ConnectorExports.EncryptType, type); }
        public int ResetCapsLockFlag() { return PassThrough("ResetCapsLockFlag", unused => ConnectorExports.ResetCapsLockFlag(), 0); }

        /// <summary>Closes the session if one was started; never throws.</summary>
        public void Dispose()
        {
            if (disposed) return;
            disposed = true;
            try
            {
                CloseSession();
            }
            catch (ConnectorException exception)
            {
                Trace.TraceError("TorvaConnector.Dispose: {0}", exception.Message);
            }
        }

        private bool CloseSession()
        {
            lock (sessionLock)
            {
                if (!sessionStarted) return false;
            }
            int result = ConnectorExports.Close();
            ConnectorError error = ConnectorExports.LastError();
            if (result == 0 && error != ConnectorError.NotOpen) throw new ConnectorException("Close", result, error);
            // Close has waited for a callback in progress; none comes after it.
            lock (sessionLock)
            {
                sessionStarted = false;
                if (sessionOwner == this) sessionOwner = null;
                if (attachCallbackHandle.IsAllocated) attachCallbackHandle.Free();
            }
            return result != 0;
        }

        private int PassThrough(string call, Func<int, int> export, int argument)
        {
            ThrowIfDisposed();
            int result = export(argument);
            ConnectorError error = ConnectorExports.LastError();
            if (error != ConnectorError.None) throw new ConnectorException(call, result, error);
            return result;
        }

        // On the connector's monitor thread. Each handler runs on its own: an
        // exception must not unwind into the connector (the runtime would end
        // the process), nor keep the handlers after it from hearing the change.
        private int OnAttachChange(int state, int arg)
        {
            EventHandler<AttachChangedEventArgs> handlers = AttachChanged;
            if (handlers == null) return 0;
            var change = new AttachChangedEventArgs((DeviceState)state);
            foreach (EventHandler<AttachChangedEventArgs> handler in handlers.GetInvocationList())
            {
                try
                {
                    handler(this, change);
                }
                catch (Exception exception)
                {
                    Trace.TraceError("TorvaConnector.AttachChanged handler threw: {0}", exception);
                }
            }
            return 0;
        }

        private void ThrowIfDisposed()
        {
            if (disposed) throw new ObjectDisposedException("TorvaConnector");
        }
    }
}
