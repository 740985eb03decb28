<layout src="/app/layouts/main.tpl">
<block id="title">Not for you · Notes</block>
<block id="content">
<h1 class="refused" id="refused">Not for you</h1>
<p>{{.Sess.User_name}}, this page needs a role your account does not have.</p>
<style>
.refused { color: #8b2e2e; margin-top: 0; }
</style>
</block>
</layout>
