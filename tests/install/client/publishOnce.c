/* Connects, publishes one message to the topic "installCheck" and disconnects. The server is named
 * on the command line (-plugin/socket/hostname, -plugin/socket/port). Exit code 1 on a failure. */
#include <quarvelClientC/socket/QuarvelAccessUnparsed.h>

#include <stdio.h>

int main(int argc, const char **argv)
{
    QuarvelAccessUnparsed *xa = getQuarvelAccessUnparsed(argc, argv);
    if (xa == NULL)
        return 1;
    char key[] = "<key oid='installCheck'/>", qos[] = "<qos/>", content[] = "from C";
    MsgUnit unit = {.key = key, .content = content, .contentLength = sizeof content - 1, .qos = qos};
    ExceptionStruct e;

    char *reply = xa->connect(xa, "<qos></qos>", NULL, &e);
    quarvelFree(reply);
    if (!e.errorCode[0]) {
        reply = xa->publish(xa, &unit, &e);
        if (reply != NULL)
            printf("published: %s\n", reply);
        quarvelFree(reply);
    }
    if (!e.errorCode[0])
        xa->disconnect(xa, NULL, &e);
    if (e.errorCode[0])
        fprintf(stderr, "%s: %s\n", e.errorCode, e.message);
    freeQuarvelAccessUnparsed(xa);
    return e.errorCode[0] != '\0';
}
