/*
 * Forwards HTTP requests to an exchanger created by a module that is loaded on first use.
 */
#include "platform/HttpExchange.h"

#include "platform/LateLibrary.h"

namespace vorlen {

namespace {

// A coroutine, so a caller awaits this failure just like a real reply.
QCoro::Task<HttpExchangeReply> missingModule()
{
    co_return HttpExchangeReply { .failure = HttpExchangeReply::Failure::connection,
        .errorString = QStringLiteral("the network module is missing") };
}

} // namespace

LateLibrary& networkModule()
{
    static LateLibrary module(QStringLiteral("vorlen-network"));
    return module;
}

QCoro::Task<HttpExchangeReply> exchangeHttp(HttpExchangeRequest request, Cancellation cancellation)
{
    // One for the run, made on the main thread, where its replies live.
    static HttpExchanger* const exchanger = [] {
        using Make = HttpExchanger*();
        Make* make = networkModule().entry<Make>("vorlenMakeHttpExchanger");
        return make ? make() : nullptr;
    }();
    // The static keeps a null result too, so a module that failed to load is not tried again in
    // this run.
    if (!exchanger)
        return missingModule();
    return exchanger->exchange(std::move(request), std::move(cancellation));
}

} // namespace vorlen
