// ConnectorSessionTest.cs - the .NET binding driven through a whole session on
// the simulator, as a .NET point-of-sale host drives it: a simulated keyboard
// plugged, Open, Write and Read its answer, a Read ended by Interrupt from
// another thread, a card swipe read, the keyboard unplugged and plugged back
// in (both seen as AttachChanged events), Close. The simulator's control API
// is reached through its own DllImports below. libtorvaConnector.so and
// libwinsim.so are found through LD_LIBRARY_PATH.
//
// Prints one line per check and "N passed, N failed"; exits 0 when all passed.

using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Torva;

static class Simulator
{
    const string Library = "winsim";

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int winsim_keyboard_plug(uint vendorId, uint productId, uint featureReportLength);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int winsim_keyboard_reply(int device, byte[] command, uint commandLength, byte[] reply,
                                                   uint replyLength);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int winsim_unplug(int device);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int winsim_type_keys(string text);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int winsim_device_notifications_made();
}

static class ConnectorSessionTest
{
    const string KeyboardName = "TORVA\\05F9\\2030";
    static readonly byte[] Command = { 0x02, (byte)'S', (byte)'T', (byte)'A', (byte)'T', (byte)'U', (byte)'S', 0x03 };
    static readonly byte[] Answer = { 0x06, (byte)'R', (byte)'E', (byte)'A', (byte)'D', (byte)'Y' };
    const string SwipeTyped = "%B4111111111111111^TEST/CARD^2912101?\n;4111111111111111=2912101?\n";
    const string SwipeRead = "%B4111111111111111^TEST/CARD^2912101?;4111111111111111=2912101?";
    static readonly TimeSpan EventWait = TimeSpan.FromSeconds(5);

    static int passed;
    static int failed;

    static void Check(string what, bool holds)
    {
        Console.WriteLine("{0,-4} {1}", holds ? "ok" : "FAIL", what);
        if (holds) ++passed; else ++failed;
    }

    // The call throws T; when `holds` is given, the exception satisfies it too.
    static void CheckThrows<T>(string what, Action call, Func<T, bool> holds = null) where T : Exception
    {
        try
        {
            call();
            Check(what + ": nothing thrown", false);
        }
        catch (T exception)
        {
            bool asExpected = holds == null || holds(exception);
            Check(what + ": " + exception.GetType().Name + " " + exception.Message, asExpected);
        }
        catch (Exception exception)
        {
            Check(what + ": unexpected " + exception.GetType().Name + " " + exception.Message, false);
        }
    }

    static Func<ConnectorException, bool> Fails(ConnectorResult result, ConnectorError error)
    {
        return e => e.Result == result && e.Error == error;
    }

    static int PlugKeyboard()
    {
        int keyboard = Simulator.winsim_keyboard_plug(0x05F9, 0x2030, 9);
        Simulator.winsim_keyboard_reply(keyboard, Command, (uint)Command.Length, Answer, (uint)Answer.Length);
        return keyboard;
    }

    // A misspelt entry point would only fail when a host first calls it.
    static void EveryExportBinds()
    {
        var missing = new List<string>();
        foreach (MethodInfo export in typeof(ConnectorExports).GetMethods(BindingFlags.Public | BindingFlags.Static))
        {
            if ((export.Attributes & MethodAttributes.PinvokeImpl) == 0) continue;
            try { Marshal.Prelink(export); }
            catch (EntryPointNotFoundException) { missing.Add(export.Name); }
        }
        int declared = typeof(ConnectorExports).GetMethods(BindingFlags.Public | BindingFlags.Static)
                                               .Count(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0);
        Check("the fifteen exports bind (" + declared + " declared; missing: " + string.Join(", ", missing) + ")",
              declared == 15 && missing.Count == 0);
    }

    // Without a session: the binding's own argument checks (they guard the
    // connector against reading or writing past an array) and the connector's
    // failures with their last errors.
    static void WithoutSession()
    {
        using (var connector = new TorvaConnector())
        {
            var buffer = new byte[16];
            CheckThrows<ArgumentOutOfRangeException>("Write(length past the array)", () => connector.Write(buffer, 17));
            CheckThrows<ArgumentOutOfRangeException>("Read(capacity past the array)", () => connector.Read(buffer, 17, 0));
            CheckThrows<ArgumentNullException>("Open(null)", () => connector.Open(null));
            CheckThrows("Write without a session", () => connector.Write(Command),
                        Fails(ConnectorResult.NotOpen, ConnectorError.NotOpen));
            CheckThrows("Read without a session", () => connector.Read(100),
                        Fails(ConnectorResult.NotOpen, ConnectorError.NotOpen));
            CheckThrows("Interrupt without a session", () => connector.Interrupt(),
                        Fails(ConnectorResult.Failed, ConnectorError.NotOpen));
            CheckThrows("KBFormatType without a session", () => connector.KBFormatType(1),
                        Fails(ConnectorResult.Failed, ConnectorError.NotOpen));
            CheckThrows("ResetCapsLockFlag without a session", () => connector.ResetCapsLockFlag(),
                        Fails(ConnectorResult.Failed, ConnectorError.NotOpen));
            Check("Close without a session: false", !connector.Close());
            CheckThrows("Open(a malformed name)", () => connector.Open("TORVA\\05F9"),
                        Fails(ConnectorResult.Failed, ConnectorError.MalformedName));
            Check("Close after a failed Open: false (nothing was fully open)", !connector.Close());
        }
    }

    static void WriteCommandAndReadAnswer(TorvaConnector connector, string when)
    {
        Check("Write(command) " + when + ": all reports taken", connector.Write(Command) == ConnectorError.None);
        byte[] answer = connector.Read(2000);
        Check("Read(2000 ms) " + when + ": 06 'READY' (" + BitConverter.ToString(answer) + ")",
              answer.SequenceEqual(Answer));
    }

    // Interrupt ends a Read only while it waits (each Read resets the event
    // first), so the other thread repeats it until the Read has returned.
    static void InterruptedRead(TorvaConnector connector)
    {
        var readReturned = new ManualResetEvent(false);
        var cashier = new Thread(() =>
        {
            while (!readReturned.WaitOne(100)) connector.Interrupt();
        });
        cashier.Start();
        try
        {
            CheckThrows("Read(10 s) ended by Interrupt from another thread", () => connector.Read(10000),
                        Fails(ConnectorResult.Interrupted, ConnectorError.Interrupted));
        }
        finally
        {
            readReturned.Set();
            cashier.Join();
        }
    }

    // The hook captures only while a Read waits: the card comes a moment after.
    static void ReadSwipe(TorvaConnector connector)
    {
        var cardReader = new Thread(() =>
        {
            Thread.Sleep(500);
            Simulator.winsim_type_keys(SwipeTyped);
        });
        cardReader.Start();
        var buffer = new byte[TorvaConnector.MaximumEntry];
        int received = connector.Read(buffer, buffer.Length, 10000);
        cardReader.Join();
        Check("Read(10 s): the swipe's two tracks, without Enter (" + received + " bytes)",
              Encoding.ASCII.GetString(buffer, 0, received) == SwipeRead);
    }

    static void Session()
    {
        var states = new List<DeviceState>();
        var lost = new ManualResetEvent(false);
        var back = new ManualResetEvent(false);
        int mainThread = Thread.CurrentThread.ManagedThreadId;
        bool raisedElsewhere = true;

        int keyboard = PlugKeyboard();
        Check("simulated keyboard plugged", keyboard > 0);
        using (var connector = new TorvaConnector())
        {
            // A faulty handler first: its exception must neither unwind into the
            // connector's monitor thread nor keep the next handler from hearing.
            connector.AttachChanged += (sender, e) => { throw new InvalidOperationException("a faulty handler"); };
            connector.AttachChanged += (sender, e) =>
            {
                lock (states) states.Add(e.State);
                if (Thread.CurrentThread.ManagedThreadId == mainThread) raisedElsewhere = false;
                (e.State == DeviceState.Lost ? lost : back).Set();
            };
            int notificationsBefore = Simulator.winsim_device_notifications_made();
            connector.Open(KeyboardName);
            Check("Open(" + KeyboardName + ")", true);
            CheckThrows("Open while open", () => connector.Open(KeyboardName),
                        Fails(ConnectorResult.Failed, ConnectorError.AlreadyOpen));
            CheckThrows<InvalidOperationException>("Open of a second TorvaConnector while the first holds the session",
                                                   () => new TorvaConnector().Open(KeyboardName));
            Check("CanInterrupt", connector.CanInterrupt);

            WriteCommandAndReadAnswer(connector, "after Open");
            Check("Read(50 ms) with nothing to come: empty", connector.Read(50).Length == 0);
            InterruptedRead(connector);
            ReadSwipe(connector);

            // The connector holds only a native pointer to the callback: a
            // delegate the collector reclaimed would crash the callback below.
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();

            // Open returns before the monitor listens for devices.
            var monitorListening = SpinWait.SpinUntil(
                () => Simulator.winsim_device_notifications_made() > notificationsBefore, EventWait);
            Check("the monitor listens for devices", monitorListening);
            Simulator.winsim_unplug(keyboard);
            Check("AttachChanged: Lost", lost.WaitOne(EventWait));
            CheckThrows("Read while the keyboard is away", () => connector.Read(100),
                        Fails(ConnectorResult.NotOpen, ConnectorError.DeviceNotConnected));
            PlugKeyboard();  // a new simulated device with the same IDs
            Check("AttachChanged: Back", back.WaitOne(EventWait));
            WriteCommandAndReadAnswer(connector, "after the keyboard came back");

            Check("Close: true", connector.Close());
            Check("Close again: false", !connector.Close());
        }
        lock (states)
        {
            Check("events Lost then Back, once each (" + string.Join(", ", states) + ")",
                  states.SequenceEqual(new[] { DeviceState.Lost, DeviceState.Back }));
        }
        Check("events raised on the connector's thread, not the host's", raisedElsewhere);

        var disposed = new TorvaConnector();
        disposed.Dispose();
        CheckThrows<ObjectDisposedException>("Read after Dispose", () => disposed.Read(10));
    }

    static int Main()
    {
        EveryExportBinds();
        WithoutSession();
        Session();
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }
}
