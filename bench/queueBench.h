#pragma once

/// Measures the client queue: 1-KB entries put, peeked and removed one by one, in RAM, in the
/// persistent C queue, through its plug-in and through the cache queue, beside the same
/// transactions on bare SQLite.
void measureQueues();
