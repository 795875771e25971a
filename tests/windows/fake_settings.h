/* The settings of one simulated camera: string values under its Instance key, written with
 * FakeAddDevice("devNN", "FriendlyName=Cam;Nodes=-x;Answers=alternate"), which the simulated
 * camera filter reads from the device's property bag when Wine binds it. Every value but the
 * name is optional; a value that is missing takes the default below.
 *
 *   FriendlyName   the device's name; also names its bridge state (registers, sensor), which
 *                  outlives the filter objects and is shared by devices of the same name
 *   Nodes          the topology, one letter per node from node 0: x the extension unit (a
 *                  device-specific node), ! a node whose type query fails, any other letter a
 *                  node of another type. At most 32 nodes. Default "x".
 *   Answers        the property set the extension unit answers: primary, alternate or neither.
 *                  Default primary.
 *   Interfaces     which kernel-streaming interfaces the filter gives: the text contains
 *                  "control" and/or "topology" ("" for none). Default both.
 *   NumNodes       "fail": the node count query fails. Default: it answers the length of Nodes.
 *   Control4Reply  the length (decimal) that a GET of control 4 reports. Above 4, a buffer
 *                  shorter than it gets ERROR_INSUFFICIENT_BUFFER, a longer one the four-byte
 *                  reply padded with zeros. Default 4.
 *   Control24      the length (decimal) of control 24; 0 removes the control. Default 4.
 *   Stall          "REGISTER,MS" (hex, decimal): a SET of control 4 that names that register is
 *                  answered MS milliseconds late, as a camera slow to answer; the named events
 *                  FAKE_STALL_EVENT and FAKE_STALL_OVER_EVENT are set when such a request
 *                  starts and when it is answered. Default none.
 *   DevicePath     the device's path, which names its lock (FakeAddDevice gives every device
 *                  one of its own, the same in every process).
 */
#ifndef HARROWLENSIO_FAKE_SETTINGS_H
#define HARROWLENSIO_FAKE_SETTINGS_H

#define FAKE_SETTING_NAME "FriendlyName"
#define FAKE_SETTING_NODES "Nodes"
#define FAKE_SETTING_ANSWERS "Answers"
#define FAKE_SETTING_INTERFACES "Interfaces"
#define FAKE_SETTING_NUM_NODES "NumNodes"
#define FAKE_SETTING_CONTROL4_REPLY "Control4Reply"
#define FAKE_SETTING_CONTROL24 "Control24"
#define FAKE_SETTING_STALL "Stall"

/* Set by a stalled request when it begins and when it is answered, for another process to know. */
#define FAKE_STALL_EVENT "HarrowlensioFakeFilterStalled"
#define FAKE_STALL_OVER_EVENT "HarrowlensioFakeFilterStallOver"

/* The letters of Nodes that mean something. */
#define FAKE_NODE_UNIT 'x'
#define FAKE_NODE_TYPE_FAILS '!'

#endif /* HARROWLENSIO_FAKE_SETTINGS_H */
